import pathlib
import sys

# The harnesses (a pty with pyte, tmux, X terminals, clipboard servers) live
# apart from the tests, in support/.
sys.path.insert(0, str(pathlib.Path(__file__).parent / "support"))

from clipboard_servers import *  # noqa: E402,F401,F403
from ptyharness import *  # noqa: E402,F401,F403
from tmuxterm import *  # noqa: E402,F401,F403
from xterminals import *  # noqa: E402,F401,F403
