# The space map's document and rules are internal to the library, so its test builds them in.
orva_unit_test(
  space_map_test
  ${CMAKE_CURRENT_LIST_DIR}/map_document_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_classify_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_dump_test.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_document.cpp
  ${PROJECT_SOURCE_DIR}/src/space/model/map_classify.cpp)
