# The auto-repair switch of the RAID settings.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/auto_repair.cpp)
