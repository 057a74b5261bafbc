# The binding layer's pure C++ half (no Python.h) is tested here without an interpreter.
target_sources(${_target} PRIVATE "${CMAKE_SOURCE_DIR}/src/bindings/python/argument_binder.cpp"
  "${CMAKE_SOURCE_DIR}/src/bindings/coverage_map/schema_source.cpp"
  "${CMAKE_SOURCE_DIR}/src/bindings/python/borrow_word.cpp"
  "${CMAKE_SOURCE_DIR}/src/bindings/python/signature_text.cpp")
target_link_libraries(${_target} PRIVATE lumivore_core fmt::fmt)
