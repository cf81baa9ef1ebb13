#!/bin/sh
# The demo board's door: greets the caller, reads one line and writes it back.
# Arguments: the caller's first name and the node number (the menu item passes *F *N).
name=${1:-caller}
node=${2:-?}
printf '\033[0m\033[2J\033[H\033[1;33mWelcome to the echo door, %s.\033[0m\r\n' "$name"
printf '\033[36mYou are on node %s. Shout something across the water:\033[0m\r\n\r\n> ' "$node"
IFS= read -r line || line=
printf '\r\n\033[1;36mThe echo answers:\033[0m %s\r\n' "$line"
sleep 2
