#!/usr/bin/env python3
"""An SFTP server on 127.0.0.1 built on asyncssh, a second implementation beside OpenSSH's sshd.

  sftp_peer.py --port N --host-key FILE --root DIR --user NAME --password TEXT
               [--keyboard-interactive] [--stop-after-bytes N] [--hold-after-bytes N] [--misreport-size]
               [--log-writes FILE]

Password login for one user (with --keyboard-interactive, the password is asked as the one hidden
prompt of a keyboard-interactive login instead); the SFTP root (and login folder) is DIR. --stop-after-bytes ends the
whole process as soon as a write reaches that many bytes in all; --hold-after-bytes leaves such
writes and every later one unanswered; --misreport-size makes stat
report one byte more than a file holds; --log-writes appends "<offset> <length>" to FILE for every
write answered. Prints "READY <port>"."""
import argparse
import asyncio
import os
import sys
import warnings

warnings.filterwarnings("ignore")
import asyncssh  # noqa: E402

ARGS = None
WRITTEN = 0


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return not ARGS.keyboard_interactive

    def validate_password(self, username, password):
        return username == ARGS.user and password == ARGS.password

    def kbdint_auth_supported(self):
        return ARGS.keyboard_interactive

    def get_kbdint_challenge(self, username, lang, submethods):
        return "", "", "", [("Password: ", False)]

    def validate_kbdint_response(self, username, responses):
        return username == ARGS.user and list(responses) == [ARGS.password]


class Sftp(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=ARGS.root.encode())

    def write(self, file_obj, offset, data):
        global WRITTEN
        WRITTEN += len(data)
        if ARGS.stop_after_bytes is not None and WRITTEN >= ARGS.stop_after_bytes:
            os._exit(0)
        if ARGS.hold_after_bytes is not None and WRITTEN >= ARGS.hold_after_bytes:
            return asyncio.get_running_loop().create_future()
        if ARGS.log_writes:
            with open(ARGS.log_writes, "a") as log:
                log.write(f"{offset} {len(data)}\n")
        return super().write(file_obj, offset, data)

    def stat(self, path):
        attrs = asyncssh.SFTPAttrs.from_local(super().stat(path))
        if ARGS.misreport_size and not os.path.isdir(self.map_path(path)):
            attrs.size += 1
        return attrs


async def main():
    server = await asyncssh.listen("127.0.0.1", ARGS.port, server_host_keys=[ARGS.host_key],
                                   server_factory=Server, sftp_factory=Sftp, allow_scp=False)
    print(f"READY {ARGS.port}", flush=True)
    await server.wait_closed()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host-key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--keyboard-interactive", action="store_true")
    parser.add_argument("--stop-after-bytes", type=int)
    parser.add_argument("--hold-after-bytes", type=int)
    parser.add_argument("--misreport-size", action="store_true")
    parser.add_argument("--log-writes")
    ARGS = parser.parse_args()
    try:
        asyncio.run(main())
    except OSError as e:
        print(e, file=sys.stderr, flush=True)
        sys.exit(1)
