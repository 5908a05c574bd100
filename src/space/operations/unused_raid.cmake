# Unused spaces: deployment, undeployment and the clean-up of block devices that no space owns.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/unused_raid.cpp)
