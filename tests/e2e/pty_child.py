"""The program as the leader of a session of its own on a fresh pseudo-terminal, whose
master side the caller reads and writes."""
import fcntl
import os
import struct
import termios


def set_size(master, rows, columns):
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def start(program, env, rows=25, columns=80):
    """Starts `program` with the environment `env`; returns its pid and the master side."""
    master, slave = os.openpty()
    set_size(master, rows, columns)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execve(program, [program], env)
    os.close(slave)
    return pid, master
