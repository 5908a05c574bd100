// Filled in by the test of its topic.
