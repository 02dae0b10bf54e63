# Sourced by the CI scripts: phase_done NAME prints how long the phase that ends now took.
phase_start="$(date +%s)"
phase_done() {
  local now
  now="$(date +%s)"
  echo "   ($1: $((now - phase_start)) s)"
  phase_start="$now"
}
