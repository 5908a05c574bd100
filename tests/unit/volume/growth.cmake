orva_unit_test(volume_growth_test ${CMAKE_CURRENT_LIST_DIR}/growth_test.cpp ${CMAKE_CURRENT_LIST_DIR}/volume_table.cpp
               ${PROJECT_SOURCE_DIR}/tests/unit/fs/tool_answers.cpp)
