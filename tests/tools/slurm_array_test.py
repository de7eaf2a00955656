#!/usr/bin/env python3
"""The README's Slurm job array run on a one-node Slurm of our own on the loopback: munged, slurmctld
and slurmd started in a folder of the test's, tools/simulate_array.sbatch submitted as a 4-task array
and then as the merge, and the merged files compared with a single run of the same games. A slice
resubmitted alone resumes in its folder.

    tests/tools/slurm_array_test.py MERGEVOLLEY

Exits 0 when it passes, 77 (skipped) when Slurm or munge is missing or its daemons cannot start here,
1 when it fails. Every daemon it started is stopped, whatever happens."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "simulate_array.sbatch")
SKIP = 77
DEADLINE = time.monotonic() + 150  # the whole test, daemons included
RUN = {"GAMES": "24", "SEED_BASE": "7", "MAX_TURNS": "20", "BOT": "greedy"}


class Skip(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, test, seconds):
    end = min(time.monotonic() + seconds, DEADLINE)
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.1)
    return False


def tail(path, n=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-n:])
    except OSError:
        return "(no log)"


class Cluster:
    def __init__(self, d):
        self.d = d
        self.daemons = []
        self.env = dict(os.environ, SLURM_CONF=os.path.join(d, "slurm.conf"))
        for k in list(self.env):
            if k.startswith("SLURM_") and k != "SLURM_CONF":
                del self.env[k]

    def start(self):
        for tool in ["munged", "slurmctld", "slurmd", "sbatch", "squeue"]:
            if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
                raise Skip(tool + " is not installed (Debian packages slurm-wlm and munge)")
        d = self.d
        for sub in ["state", "spool", "munge"]:
            os.makedirs(os.path.join(d, sub), mode=0o700)
        key = os.path.join(d, "munge", "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        self.munge_socket = os.path.join(d, "munge", "munge.socket")
        self.spawn("munged", ["munged", "--foreground", "--force", "--key-file", key, "--socket", self.munge_socket,
                              "--pid-file", os.path.join(d, "munge", "munged.pid"),
                              "--log-file", os.path.join(d, "munge", "munged.log"),
                              "--seed-file", os.path.join(d, "munge", "munged.seed")],
                   os.path.join(d, "munge", "munged.out"))
        if not wait_for("munge", lambda: os.path.exists(self.munge_socket), 10):
            raise Skip("munged did not start: " + tail(os.path.join(d, "munge", "munged.out")))
        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        with open(os.path.join(d, "slurm.conf"), "w") as f:
            f.write(f"""ClusterName=mvtest
SlurmctldHost=localhost(127.0.0.1)
SlurmUser={user}
SlurmdUser={user}
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.munge_socket}
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/spool
SlurmctldPidFile={d}/slurmctld.pid
SlurmdPidFile={d}/slurmd.pid
SlurmctldLogFile={d}/slurmctld.log
SlurmdLogFile={d}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SwitchType=switch/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
MinJobAge=300
NodeName=mvnode NodeAddr=127.0.0.1 NodeHostname=localhost CPUs=32 RealMemory=16384 State=UNKNOWN
PartitionName=mvtest Nodes=mvnode Default=YES MaxTime=INFINITE State=UP
""")
        self.spawn("slurmctld", ["slurmctld", "-D", "-i"], os.path.join(d, "slurmctld.out"))
        self.spawn("slurmd", ["slurmd", "-D", "-N", "mvnode"], os.path.join(d, "slurmd.out"))

        def node_idle():
            r = subprocess.run(["sinfo", "-h", "-N", "-o", "%T"], capture_output=True, text=True, env=self.env)
            return r.returncode == 0 and r.stdout.strip() == "idle"
        if not wait_for("the node", node_idle, 30):
            raise Skip("the Slurm node did not come up:\n" + tail(os.path.join(d, "slurmctld.log")) +
                       tail(os.path.join(d, "slurmd.log")))

    def spawn(self, name, cmd, out):
        with open(out, "w") as f:
            p = subprocess.Popen(cmd, stdout=f, stderr=subprocess.STDOUT, env=self.env, start_new_session=True)
        self.daemons.append((name, p))

    def stop(self):
        if any(name == "slurmctld" and p.poll() is None for name, p in self.daemons):
            # Jobs still running (a failed check) go first, with the steps slurmd started for them.
            subprocess.run(["scancel", "--full", "--user", str(os.getuid())], env=self.env, capture_output=True,
                           timeout=20)
            end = time.monotonic() + 10
            while time.monotonic() < end:
                r = subprocess.run(["squeue", "-h"], capture_output=True, text=True, env=self.env, timeout=20)
                if r.returncode != 0 or not r.stdout.strip():
                    break
                time.sleep(0.2)
        for name, p in reversed(self.daemons):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for name, p in reversed(self.daemons):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def sbatch(self, args, extra_env):
        r = subprocess.run(["sbatch", "--parsable"] + args, capture_output=True, text=True, cwd=self.d,
                           env=dict(self.env, **extra_env), timeout=30)
        if r.returncode != 0:
            raise AssertionError("sbatch %s failed: %s" % (args, r.stderr))
        return r.stdout.strip().split(";")[0]

    def wait_jobs(self, what):
        def none_left():
            r = subprocess.run(["squeue", "-h", "-o", "%i %T"], capture_output=True, text=True, env=self.env)
            return r.returncode == 0 and r.stdout.strip() == ""
        if not wait_for(what, none_left, DEADLINE - time.monotonic()):
            raise AssertionError(what + " did not finish in time:\n" +
                                 subprocess.run(["squeue"], capture_output=True, text=True, env=self.env).stdout +
                                 tail(os.path.join(self.d, "slurmctld.log")))


def read(path):
    with open(path) as f:
        return f.read()


def without_wall(games_csv):
    return "".join(line.rsplit(",", 1)[0] + "\n" for line in games_csv.splitlines())


def check(cluster, mergevolley, d):
    out = os.path.join(d, "runs")
    env = dict(RUN, OUT=out, MERGEVOLLEY=mergevolley, MV_TOOLS_DIR=os.path.join(ROOT, "tools"))
    array = cluster.sbatch(["--array=1-4", SCRIPT], env)
    cluster.sbatch(["--dependency=afterok:" + array, SCRIPT, "merge"], env)
    cluster.wait_jobs("the array and the merge")
    logs = "".join(tail(os.path.join(d, f)) for f in sorted(os.listdir(d)) if f.startswith("mv-balance-"))
    merged = os.path.join(out, "all")
    assert os.path.exists(os.path.join(merged, "games.csv")), "nothing merged:\n" + logs

    single = os.path.join(d, "single")
    subprocess.run([mergevolley, "simulate", "--games", RUN["GAMES"], "--seed-base", RUN["SEED_BASE"],
                    "--max-turns", RUN["MAX_TURNS"], "--bot", RUN["BOT"], "--no-report", "--out", single],
                   check=True, capture_output=True, timeout=120)
    assert without_wall(read(os.path.join(merged, "games.csv"))) == without_wall(read(os.path.join(single, "games.csv")))
    for name in ["levels.csv", "turns.csv"]:
        assert read(os.path.join(merged, name)) == read(os.path.join(single, name)), name
    assert len(read(os.path.join(merged, "games.csv")).splitlines()) == int(RUN["GAMES"]) + 1

    # A lost slice resubmitted alone plays its seeds again in its own folder, and the merge is whole.
    shard3 = os.path.join(out, "shard-3")
    kept = read(os.path.join(shard3, "games.csv")).splitlines()
    with open(os.path.join(shard3, "games.csv"), "w") as f:
        f.write("\n".join(kept[:2]) + "\n")  # the header and one game
    shutil.rmtree(merged)
    again = cluster.sbatch(["--array=3", SCRIPT], dict(env, SLICES="4"))
    cluster.sbatch(["--dependency=afterok:" + again, SCRIPT, "merge"], dict(env, SLICES="4"))
    cluster.wait_jobs("the resubmitted slice")
    assert without_wall(read(os.path.join(shard3, "games.csv"))) == without_wall("\n".join(kept) + "\n"), \
        "slice 3 did not resume"
    assert without_wall(read(os.path.join(merged, "games.csv"))) == without_wall(read(os.path.join(single, "games.csv")))

    # Without SLICES a single task cannot know the count: it says so instead of slicing wrongly.
    shutil.rmtree(merged)
    wrong = cluster.sbatch(["--array=2", SCRIPT], env)
    cluster.wait_jobs("the slice without a count")
    log = read(os.path.join(d, "mv-balance-%s_2.log" % wrong))
    assert "set SLICES" in log, log


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    mergevolley = os.path.abspath(sys.argv[1])
    d = tempfile.mkdtemp(prefix="mv-slurm-")
    os.chmod(d, 0o755)  # the daemons' folder, read by slurmd's job steps
    cluster = Cluster(d)
    try:
        cluster.start()
        check(cluster, mergevolley, d)
        print("slurm array test passed")
        return 0
    except Skip as e:
        print("SKIPPED: " + str(e))
        return SKIP
    except AssertionError as e:
        print("FAILED: " + str(e))
        return 1
    finally:
        cluster.stop()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
