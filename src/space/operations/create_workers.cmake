# The creation workers: partitions, arrays, the space block and the small steps, the full-device pass and the
# variants without md; and the destruction of an old file system that the single-disk variant needs.
target_sources(
  orvastoragecore
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/create_partitions.cpp ${CMAKE_CURRENT_LIST_DIR}/create_arrays.cpp
          ${CMAKE_CURRENT_LIST_DIR}/create_steps.cpp ${CMAKE_CURRENT_LIST_DIR}/full_pass.cpp
          ${CMAKE_CURRENT_LIST_DIR}/create_variants.cpp ${CMAKE_CURRENT_LIST_DIR}/file_system_wipe.cpp)
