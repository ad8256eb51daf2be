// The editor module: filled by the editor work.
