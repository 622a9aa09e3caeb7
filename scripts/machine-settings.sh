# Sourced by scripts/suite-flow and scripts/try-program: the machine-wide
# settings the programs read from the driver package's install, written to
# the machine scope (/etc/xdg, which only a sandbox's private mount makes
# safe to write).
# shellcheck shell=bash

# machine_settings INSTALL_FOLDER: the install folder (the report program's
# outside programs in its bin/, the firmware folder), a version, and the tray
# program's built-in default layout.
machine_settings() {
  {
    echo "[Software]"
    echo "ORNEX%20Technologies\\ORNEX%20Board%20Drivers\\Install%20Information\\Drivers%20Directory=$1"
    echo "ORNEX%20Technologies\\ORNEX%20Board%20Drivers\\Install%20Information\\Drivers%20Version=suite demo"
    echo "ORNEX%20Technologies\\ORNEX%20Board%20Drivers\\Install%20Information\\DefaultLayout=:/DefaultLayout.xml"
  } >"/etc/xdg/ORNEX Technologies.conf"
}
