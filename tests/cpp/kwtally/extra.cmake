# The corpus walk also asks each schema the decoders' questions, which the API model answers.
target_link_libraries(${_target} PRIVATE lumivore_openapi_model)
