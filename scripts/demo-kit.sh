# Shell helpers shared by scripts/demo and scripts/soak (sourced, not run): a private nginx on a
# free loopback port, a private X server, and waiting for the updater's processes.

# kit_start_nginx ROOT STATE: serves ROOT on 127.0.0.1 with its configuration, pid file, logs
# and temporary folders in STATE. Sets NGINX_PID and NGINX_PORT.
kit_start_nginx() {
  local root=$1 state=$2 user="" attempt port
  mkdir -p "$state"
  # As root, the workers would switch to "nobody", who cannot read a private folder.
  [ "$(id -u)" -eq 0 ] && user="user $(id -un) $(id -gn);"
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    cat >"$state/nginx.conf" <<EOF
$user
worker_processes 1;
daemon off;
pid $state/nginx.pid;
error_log $state/error.log warn;
events { worker_connections 256; }
http {
  default_type application/octet-stream;
  types { text/html html; image/png png; application/xml xml; }
  log_format vesk '\$msec \$request \$status \$body_bytes_sent';
  access_log $state/access.log vesk;
  client_body_temp_path $state/client_body;
  proxy_temp_path $state/proxy;
  fastcgi_temp_path $state/fastcgi;
  uwsgi_temp_path $state/uwsgi;
  scgi_temp_path $state/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { }
  }
}
EOF
    /usr/sbin/nginx -p "$state/" -c "$state/nginx.conf" -e "$state/error.log" \
      >"$state/nginx.out" 2>&1 </dev/null &
    NGINX_PID=$!
    local i
    for i in $(seq 1 100); do
      kill -0 "$NGINX_PID" 2>/dev/null || break
      if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
        NGINX_PORT=$port
        return 0
      fi
      sleep 0.05
    done
    kill "$NGINX_PID" 2>/dev/null
    wait "$NGINX_PID" 2>/dev/null
  done
  echo "nginx did not start:" >&2
  cat "$state/nginx.out" "$state/error.log" >&2 2>/dev/null
  return 1
}

# kit_stop VAR: ends the server whose process id the variable VAR holds, and clears it.
kit_stop() {
  local pid=${!1:-}
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  printf -v "$1" '%s' ""
}
kit_stop_nginx() { kit_stop NGINX_PID; }

# kit_start_xvfb STATE: a private X server; sets DISPLAY and XVFB_PID.
kit_start_xvfb() {
  local state=$1 i
  mkdir -p "$state"
  rm -f "$state/display"
  exec 3>"$state/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$state/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  for i in $(seq 1 200); do
    [ -s "$state/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$state/display" ]; then
    echo "the X server did not start:" >&2
    cat "$state/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$state/display")"
  unset WAYLAND_DISPLAY
}

kit_stop_xvfb() { kit_stop XVFB_PID; }

# kit_updater_pids HOME: the processes running the updater installed in HOME, or its new copy
# during a self-update, in one look at /proc. One find for all of them: a readlink for each
# process took seconds on a machine with a thousand processes.
kit_updater_pids() {
  local home=$1 dir exe
  # Processes that end meanwhile, and kernel threads, have no program to read: find says so
  # and fails, which is no failure here.
  { find /proc/[0-9]*/exe -maxdepth 0 -printf '%h\t%l\n' 2>/dev/null || true; } |
    while IFS=$'\t' read -r dir exe; do
      case $exe in
      "$home/veskupdater" | "$home/veskupdater (deleted)" | "$home/veskupdater.new.exe"*)
        echo "${dir#/proc/}" ;;
      esac
    done
}

# kit_updaters_gone HOME: 0 when no updater of HOME runs, 1 as soon as one is seen. A look at
# /proc is no snapshot: the process ids are listed first and each one's program is read after.
# A self-update hands over from process to process twice (the old program starts the new copy
# and ends, the copy starts the replaced program and ends), and when a process ends during a
# look, its successor, started after the listing, is not in that look: the look finds none.
# Each such look leaves the hand-over a step further on, so two looks at most can miss a
# running updater, and three empty looks in a row mean it is gone.
kit_updaters_gone() {
  local home=$1 look
  for look in 1 2 3; do
    [ -z "$(kit_updater_pids "$home")" ] || return 1
    [ $look -eq 3 ] || sleep 0.05
  done
}

# kit_wait_updaters HOME SECONDS: waits until no updater of HOME runs; 1 when time ran out.
kit_wait_updaters() {
  local home=$1 seconds=$2 end
  end=$((SECONDS + seconds))
  until kit_updaters_gone "$home"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# kit_kill_updaters HOME: ends the updaters of HOME (ours: started by the caller), by their ids,
# and again until none is left: one killed in the middle of a self-update may have started the
# next process already.
kit_kill_updaters() {
  local home=$1 pid round
  for round in $(seq 1 50); do
    kit_updaters_gone "$home" && return 0
    for pid in $(kit_updater_pids "$home"); do kill -9 "$pid" 2>/dev/null || true; done
  done
  echo "updaters of $home still run: $(kit_updater_pids "$home" | tr '\n' ' ')" >&2
}

# kit_wait_exec PID PROGRAM: waits (10 s at most) until the process PID, just started by the
# caller's shell, runs PROGRAM or has ended. Until then it is still the shell, which no look for
# the program would find.
kit_wait_exec() {
  local pid=$1 program=$2 i state
  for i in $(seq 1 1000); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" != "$program" ] || return 0
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null) || return 0
    [ "${state%% *}" != Z ] || return 0
    sleep 0.01
  done
  return 1
}
