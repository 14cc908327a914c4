// Velmora placeholder entry point (the window arrives with the app module).
int main() { return 0; }
