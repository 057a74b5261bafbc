# The report tests build their models by loading documents.
target_link_libraries(${_target} PRIVATE lumivore_openapi_load)
