// Calls into parts of the system that are not built yet, answering as a system that has no such thing.
