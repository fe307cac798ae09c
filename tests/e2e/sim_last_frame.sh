# The rows of the simulated run's last frame, trailing blanks dropped: sim_last_frame SIM ARGS...
sim_last_frame() {
  local sim=$1
  shift
  "$sim" "$@" --trace | grep '^|' | tail -n 25 | sed -e 's/^|//' -e 's/| [0-9A-F*,]*$//' -e 's/[[:space:]]*$//'
}
