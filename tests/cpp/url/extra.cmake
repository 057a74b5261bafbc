# Our own URL cases live beside the tests.
target_compile_definitions(${_target} PRIVATE LUMIVORE_URL_TEST_DIR="${_dir}")
