#!/bin/sh
# Run inside the image's root (chroot) after the Debian packages are in: makes it
# the office PC of docs/deployment.md, less what needs the package itself
# (install-zetrin.sh does that part on a copy of this root).
set -eu

# Japan time, the hardware clock in local time (timedatectl set-local-rtc 1 on a
# running system), and no other time service: systemd-timesyncd is not
# installed, and masked all the same, as the guide says, so that a later
# install of it stays off.
ln -sf /usr/share/zoneinfo/Asia/Tokyo /etc/localtime
echo Asia/Tokyo > /etc/timezone
printf '0.0 0 0.0\n0\nLOCAL\n' > /etc/adjtime
for unit in systemd-timesyncd chrony ntpsec ntp openntpd; do
  ln -sf /dev/null /etc/systemd/system/$unit.service
done

echo zetrin-vm > /etc/hostname
printf '127.0.0.1\tlocalhost\n127.0.1.1\tzetrin-vm\n' > /etc/hosts
printf '/dev/vda\t/\text4\terrors=remount-ro\t0\t1\n' > /etc/fstab
passwd -d root >/dev/null

# The office clerk, logged on automatically on the first console so that logind
# sees an active local session; the session is an X server with a window manager
# and a notification-area host.
useradd --create-home --shell /bin/bash clerk
mkdir -p /etc/systemd/system/getty@tty1.service.d
cat > /etc/systemd/system/getty@tty1.service.d/autologin.conf <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin clerk --noclear %I $TERM
UNIT
cat >> /home/clerk/.profile <<'PROFILE'

# The desktop session of the first console: Xvfb, openbox with its autostart
# (the notification area, the XDG autostart entries).
if [ "$(tty)" = /dev/tty1 ] && [ -z "${DISPLAY:-}" ]; then
  Xvfb :0 -screen 0 1280x800x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  for i in $(seq 100); do [ -S /tmp/.X11-unix/X0 ] && break; sleep 0.1; done
  export DISPLAY=:0
  exec openbox-session >/tmp/openbox.log 2>&1
fi
PROFILE
mkdir -p /home/clerk/.config/openbox
echo 'trayer --edge top --align right --widthtype request --height 24 &' > /home/clerk/.config/openbox/autostart
chown -R clerk:clerk /home/clerk

# A second user for the refusals: not in the group zetrin.
useradd --create-home --shell /bin/bash temp

# The journal is kept on the disk, where the harness reads it after each night.
mkdir -p /var/log/journal

# Boot quickly under emulation: the initramfs holds what a virtio disk needs.
sed -i 's/^MODULES=.*/MODULES=list/' /etc/initramfs-tools/initramfs.conf
printf 'virtio_pci\nvirtio_blk\next4\n' > /etc/initramfs-tools/modules
update-initramfs -u -k all >/dev/null

rm -f /usr/sbin/policy-rc.d
apt-get clean
rm -rf /var/lib/apt/lists/* /usr/share/doc/* /usr/share/man/* /usr/share/locale/*
