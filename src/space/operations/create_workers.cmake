# The creation workers: partitions, arrays, the space block and the small steps, the full-device pass and the
# variants without md.
target_sources(
  orvastoragecore
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/create_partitions.cpp ${CMAKE_CURRENT_LIST_DIR}/create_arrays.cpp
          ${CMAKE_CURRENT_LIST_DIR}/create_steps.cpp ${CMAKE_CURRENT_LIST_DIR}/full_pass.cpp
          ${CMAKE_CURRENT_LIST_DIR}/create_variants.cpp)
