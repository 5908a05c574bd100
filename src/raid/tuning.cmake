target_sources(orvastoragecore PRIVATE tuning_policy.cpp tuning_steps.cpp tuning.cpp stripe_cache.cpp raid_setting.cpp)
