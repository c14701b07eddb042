#!/bin/sh
# Runs a command in a private network, mount and pid namespace that looks like the till's real
# world: the maker's host names resolve to this machine, and a test CA made right now is trusted
# by the system bundle, so pages served locally pass real TLS verification.
#
#   scripts/e2e-netns.sh <program> [args...]
#
# The program gets NUVRO_E2E_CERT / NUVRO_E2E_KEY (server certificate and key for every test
# host), NUVRO_E2E_CA, and NUVRO_E2E_UNTRUSTED_CERT / NUVRO_E2E_UNTRUSTED_KEY (a certificate for
# the same hosts that no trusted CA signed); NUVRO_E2E_MAKER_HOST, when set, is one more host
# name (a build for another maker host). Everything made here lives on a tmpfs that disappears with the
# namespace, and so does every process the program leaves behind (it runs below pid 1 of a pid
# namespace of its own). Exits 77 (skipped) when not root or when namespaces are not allowed.
set -eu

SKIPPED=77
HOSTS="nuvro.example a.nuvro.example a.b.nuvro.example evilnuvro.example other.test"
case " $HOSTS " in
  *" ${NUVRO_E2E_MAKER_HOST:-nuvro.example} "*) ;;
  *) HOSTS="$HOSTS $NUVRO_E2E_MAKER_HOST" ;;
esac

if [ "${NUVRO_E2E_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$#" -lt 1 ]; then
    echo "usage: $0 <program> [args...]" >&2
    exit 2
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "e2e: skipped: needs root for a private network namespace" >&2
    exit "$SKIPPED"
  fi
  for tool in unshare ip openssl mount; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "e2e: skipped: $tool is not installed" >&2
      exit "$SKIPPED"
    fi
  done
  ns="unshare --net --mount --propagation private --pid --fork --kill-child --mount-proc"
  if ! $ns true 2>/dev/null; then
    echo "e2e: skipped: unshare is not allowed here" >&2
    exit "$SKIPPED"
  fi
  NUVRO_E2E_IN_NAMESPACE=1 exec $ns "$0" "$@"
fi

# ---- inside the namespace ------------------------------------------------------------------
ip link set lo up
# getaddrinfo with AI_ADDRCONFIG answers IPv4 only when a non-loopback IPv4 address exists.
if ip link add nuvro-e2e0 type veth peer name nuvro-e2e1 2>/dev/null; then
  ip link set nuvro-e2e1 up
else
  ip link add nuvro-e2e0 type dummy
fi
ip addr add 192.0.2.1/24 dev nuvro-e2e0
ip link set nuvro-e2e0 up

work=$(mktemp -d "${TMPDIR:-/tmp}/nuvro-e2e.XXXXXX")
mount -t tmpfs -o mode=0755 nuvro-e2e "$work"
mkdir "$work/tls" "$work/tmp"
chmod 1777 "$work/tmp"

# X displays of this namespace only: their sockets (the abstract ones are already private to
# the network namespace) cannot meet those of the machine or of another test run.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs -o mode=1777 nuvro-e2e-x11 /tmp/.X11-unix

{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  echo "127.0.0.1 $HOSTS"
} >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# A CA and a server certificate for this run only; the CA's key never leaves the tmpfs and is
# deleted as soon as the server certificate is signed.
tls="$work/tls"
sans="DNS:*.nuvro.example,DNS:*.a.nuvro.example,DNS:*.other.test,IP:127.0.0.1"
for host in $HOSTS; do sans="$sans,DNS:$host"; done
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=NUVRO e2e test CA" -keyout "$tls/ca.key" -out "$tls/ca.crt" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
  -subj "/CN=nuvro.example" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
cat >"$tls/server.ext" <<EOF
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$sans
EOF
openssl x509 -req -days 2 -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
  -CAcreateserial -extfile "$tls/server.ext" -out "$tls/server.crt" 2>/dev/null
rm -f "$tls/ca.key" "$tls/server.csr" "$tls/ca.srl"
# The same names, signed by nobody the system trusts: what a client that verifies must refuse.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=nuvro.example" -keyout "$tls/untrusted.key" -out "$tls/untrusted.crt" \
  -addext "subjectAltName=$sans" -addext "extendedKeyUsage=serverAuth" 2>/dev/null

# GnuTLS (glib-networking, hence WebKit) and OpenSSL (curl) both read the system bundle.
bundle=/etc/ssl/certs/ca-certificates.crt
if [ ! -f "$bundle" ]; then
  echo "e2e: $bundle is missing (package ca-certificates)" >&2
  exit 1
fi
cat "$bundle" "$tls/ca.crt" >"$work/ca-bundle.crt"
mount --bind "$work/ca-bundle.crt" "$bundle"

export NUVRO_E2E_CERT="$tls/server.crt" NUVRO_E2E_KEY="$tls/server.key" NUVRO_E2E_CA="$tls/ca.crt"
export NUVRO_E2E_UNTRUSTED_CERT="$tls/untrusted.crt" NUVRO_E2E_UNTRUSTED_KEY="$tls/untrusted.key"
export TMPDIR="$work/tmp"
unset NUVRO_E2E_IN_NAMESPACE

rc=0
"$@" || rc=$?
# The mounts go with the namespace; only the empty mount point is left on the machine's /tmp.
# Processes the program left behind may still hold files on the tmpfs, hence the lazy unmount.
umount -l "$work" 2>/dev/null || true
rmdir "$work" 2>/dev/null || true
exit "$rc"
