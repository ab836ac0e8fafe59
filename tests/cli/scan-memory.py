# gdb script: at _exit, counts how many of the secrets (one per line in the
# file named by $QV_SECRETS) stand in the process's writable memory (heap,
# stack, anonymous mappings up to 64 MB), as UTF-8 or UTF-16. Prints
# "secrets in memory: N".
import gdb
import os

gdb.execute("set pagination off")
gdb.execute("set breakpoint pending on")
gdb.execute("break _exit")
gdb.execute("run " + os.environ["QV_RUN"])
secrets = [line for line in open(os.environ["QV_SECRETS"], encoding="utf-8").read().splitlines() if line]
inferior = gdb.selected_inferior()
found = set()
for line in open("/proc/%d/maps" % inferior.pid):
    fields = line.split()
    low, high = (int(x, 16) for x in fields[0].split("-"))
    name = fields[5] if len(fields) > 5 else ""
    if "w" not in fields[1] or (name and name not in ("[heap]", "[stack]")) or high - low > (64 << 20):
        continue
    try:
        memory = inferior.read_memory(low, high - low).tobytes()
    except gdb.MemoryError:
        continue
    for secret in secrets:
        if secret.encode("utf-8") in memory or secret.encode("utf-16-le") in memory:
            found.add(secret)
print("secrets in memory: %d" % len(found))
gdb.execute("kill")
