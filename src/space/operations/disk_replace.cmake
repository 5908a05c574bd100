# Replacing a member disk of a space.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/disk_replace.cpp)
