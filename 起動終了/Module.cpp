// The scheduler module: filled by the scheduler work.
