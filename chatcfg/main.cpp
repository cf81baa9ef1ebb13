// chatcfg: the multi-line chatter's command in CONFIG.RA.
int main() { return 0; }
