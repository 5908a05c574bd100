# Deleting a space, with the checks it makes before it tears devices down.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/delete.cpp ${CMAKE_CURRENT_LIST_DIR}/delete_checks.cpp)
