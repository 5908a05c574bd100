# The hooks of volume operations and their arguments.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hooks.cpp ${CMAKE_CURRENT_LIST_DIR}/hook_args.cpp)
