// Fine: its own folder.
