// zyn-menu: the menu shell's program entry.
int main() { return 0; }
