#!/bin/sh
# Run inside a copy of the cached image's root: the package installed with apt
# from the file, as the guide's section 1 says, then the guide's steps that need
# it: the user in the group, the autostart entry. The bench's own helper (the true
# time on the VM's loopback) comes last. Usage: install-zetrin.sh DEB
set -eu
deb=$1
export DEBIAN_FRONTEND=noninteractive
# The image holds no package lists: what the package depends on is installed
# already, so apt takes nothing from anywhere but the file.
apt-get install -y --no-install-recommends "$deb"
adduser --quiet clerk zetrin
mkdir -p /home/clerk/.config/autostart
cp /usr/share/zetrin/zetrin-autostart.desktop /home/clerk/.config/autostart/
chown -R clerk:clerk /home/clerk/.config
systemctl enable zetrin-vm-agent.service
