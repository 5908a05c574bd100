# The build-file text is internal to the library, so the test builds it in.
orva_unit_test(space_build_file_test ${CMAKE_CURRENT_LIST_DIR}/build_file_test.cpp
               ${PROJECT_SOURCE_DIR}/src/space/model/build_file_text.cpp)
