"""Multiline input operations"""

import collections.abc
import os
import typing

class KeyPress:
    """A key bound by keys= to a callable, as the callable sees it."""

    @property
    def key(self) -> str:
        """The key's name, as keys= names it."""

    @property
    def text(self) -> str:
        """The text now."""

    @property
    def cursor(self) -> int:
        """The cursor's place in the text, in code points."""

    def insert(self, text: str) -> None:
        """Inserts text at the cursor, as one undo step."""

    def submit(self) -> None:
        """Ends the call with the text, as Ctrl+D does."""

    def end(self, value: object = None) -> None:
        """Ends the call, which returns value."""

def multiline_input(
    prompt: str | bytes,
    timeout_ms: typing.SupportsInt | typing.SupportsIndex = 0,
    *,
    history: collections.abc.Iterable[str] | None = None,
    completions: collections.abc.Iterable[str | tuple[str, str]]
    | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]]
    | None = None,
    images: collections.abc.Callable[[bytes, str], str] | None = None,
    history_file: os.PathLike | str | bytes | None = None,
    history_size: typing.SupportsInt | typing.SupportsIndex = 10000,
    completion_match: str = "prefix",
    complete_while_typing: bool = False,
    keys: collections.abc.Mapping[str, str | collections.abc.Callable[[KeyPress], object]] | None = None,
    placeholder: str = "",
    status: str = "",
) -> str:
    """Get multiline input from user with the given prompt.
    timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.
    Ctrl+C raises KeyboardInterrupt.
    history: earlier entries (any iterable of str, oldest first) that Up/Down and Page Up/Down step through and Ctrl+R searches.
    history_file: a file (a path) whose entries follow history's; a submitted text is added to it. history_size: how many of its newest entries it keeps (default 10000).
    completions: Tab's words (any iterable of str or of (text, description) pairs), or a callable (text, cursor) -> such an iterable, whose words replace the word before the cursor; a description is shown dimmed beside its word in the menu, never inserted. A callable is called on a thread of its own: typing and Ctrl+C never wait for it.
    completion_match: how a list's words match the word before the cursor: "prefix" (its head), "substring" (a part of it) or "fuzzy" (its letters in order), the best matches first; case is ignored in the last two unless the word typed has a capital.
    complete_while_typing: the menu opens by itself as a word with candidates is typed, nothing selected (Enter submits the text as typed; Tab or Down selects).
    images: a callable (data, mime) -> str called when Ctrl+V or /clip finds an image and no text on the clipboard; the str it returns stands in the text for the image, as one unit.
    keys: a mapping from key names ("escape", "ctrl-d", "f5") to action names ("submit", "newline") or to callables given a KeyPress.
    placeholder: shown dimmed while the text is empty. status: rows below the text; set_status changes them.
    The KeyboardInterrupt of Ctrl+C has the text as it was in its attribute text; end_call(value) makes the call return value.
    """

def multiline_edit(
    prompt: str | bytes,
    initial: str | bytes,
    enter_newline: bool = True,
    timeout_ms: typing.SupportsInt | typing.SupportsIndex = 0,
    *,
    history: collections.abc.Iterable[str] | None = None,
    completions: collections.abc.Iterable[str | tuple[str, str]]
    | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]]
    | None = None,
    images: collections.abc.Callable[[bytes, str], str] | None = None,
    history_file: os.PathLike | str | bytes | None = None,
    history_size: typing.SupportsInt | typing.SupportsIndex = 10000,
    completion_match: str = "prefix",
    complete_while_typing: bool = False,
    keys: collections.abc.Mapping[str, str | collections.abc.Callable[[KeyPress], object]] | None = None,
    placeholder: str = "",
    status: str = "",
) -> str | None:
    """Edit existing text with multiline input.
    Ctrl+A returns get_editing_aborted_sentinel() to abort editing.
    timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.
    Ctrl+C raises KeyboardInterrupt.
    history: earlier entries (any iterable of str, oldest first) that Up/Down and Page Up/Down step through and Ctrl+R searches.
    history_file: a file (a path) whose entries follow history's; a submitted text is added to it. history_size: how many of its newest entries it keeps (default 10000).
    completions: Tab's words (any iterable of str or of (text, description) pairs), or a callable (text, cursor) -> such an iterable, whose words replace the word before the cursor; a description is shown dimmed beside its word in the menu, never inserted. A callable is called on a thread of its own: typing and Ctrl+C never wait for it.
    completion_match: how a list's words match the word before the cursor: "prefix" (its head), "substring" (a part of it) or "fuzzy" (its letters in order), the best matches first; case is ignored in the last two unless the word typed has a capital.
    complete_while_typing: the menu opens by itself as a word with candidates is typed, nothing selected (Enter submits the text as typed; Tab or Down selects).
    images: a callable (data, mime) -> str called when Ctrl+V or /clip finds an image and no text on the clipboard; the str it returns stands in the text for the image, as one unit.
    keys: a mapping from key names ("escape", "ctrl-d", "f5") to action names ("submit", "newline") or to callables given a KeyPress.
    placeholder: shown dimmed while the text is empty. status: rows below the text; set_status changes them.
    The KeyboardInterrupt of Ctrl+C has the text as it was in its attribute text; end_call(value) makes the call return value.
    """

def multiline_input_autoreturn(
    prompt: str | bytes,
    options: collections.abc.Iterable[str],
    timeout_ms: typing.SupportsInt | typing.SupportsIndex = 0,
    *,
    history: collections.abc.Iterable[str] | None = None,
    completions: collections.abc.Iterable[str | tuple[str, str]]
    | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]]
    | None = None,
    images: collections.abc.Callable[[bytes, str], str] | None = None,
    history_file: os.PathLike | str | bytes | None = None,
    history_size: typing.SupportsInt | typing.SupportsIndex = 10000,
    completion_match: str = "prefix",
    complete_while_typing: bool = False,
    keys: collections.abc.Mapping[str, str | collections.abc.Callable[[KeyPress], object]] | None = None,
    placeholder: str = "",
    status: str = "",
) -> str:
    """Get multiline input with auto-return on matching options.
    timeout_ms: if > 0, returns get_timeout_sentinel() after this many ms of idle.
    Ctrl+C raises KeyboardInterrupt.
    history: earlier entries (any iterable of str, oldest first) that Up/Down and Page Up/Down step through and Ctrl+R searches.
    history_file: a file (a path) whose entries follow history's; a submitted text is added to it. history_size: how many of its newest entries it keeps (default 10000).
    completions: Tab's words (any iterable of str or of (text, description) pairs), or a callable (text, cursor) -> such an iterable, whose words replace the word before the cursor; a description is shown dimmed beside its word in the menu, never inserted. A callable is called on a thread of its own: typing and Ctrl+C never wait for it.
    completion_match: how a list's words match the word before the cursor: "prefix" (its head), "substring" (a part of it) or "fuzzy" (its letters in order), the best matches first; case is ignored in the last two unless the word typed has a capital.
    complete_while_typing: the menu opens by itself as a word with candidates is typed, nothing selected (Enter submits the text as typed; Tab or Down selects).
    images: a callable (data, mime) -> str called when Ctrl+V or /clip finds an image and no text on the clipboard; the str it returns stands in the text for the image, as one unit.
    keys: a mapping from key names ("escape", "ctrl-d", "f5") to action names ("submit", "newline") or to callables given a KeyPress.
    placeholder: shown dimmed while the text is empty. status: rows below the text; set_status changes them.
    The KeyboardInterrupt of Ctrl+C has the text as it was in its attribute text; end_call(value) makes the call return value.
    """

def print_above(text: str | bytes) -> None:
    """Print text above the editor's block, from any thread, at any time.
    While an editing call runs, the block is taken off, the text written and the block drawn again below it;
    text without a final line feed is shown at once and continued by the next call.
    Otherwise the text is written to standard output as print(text, end="") would.
    """

def set_status(text: str | bytes) -> None:
    """Shows text on rows of its own below the running call's text, from any thread; "" takes them off.
    Without a running call it does nothing.
    """

def set_prompt(text: str | bytes) -> None:
    """Changes the running call's prompt, from any thread. Without a running call it does nothing."""

def end_call(value: object = None) -> None:
    """Ends the running call at once, from any thread, the block left as after Enter; the call returns value.
    Without a running call it does nothing.
    """

async def multiline_input_async(
    prompt: str | bytes,
    timeout_ms: typing.SupportsInt | typing.SupportsIndex = 0,
    *,
    history: collections.abc.Iterable[str] | None = None,
    completions: collections.abc.Iterable[str | tuple[str, str]]
    | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]]
    | None = None,
    images: collections.abc.Callable[[bytes, str], str] | None = None,
    history_file: os.PathLike | str | bytes | None = None,
    history_size: typing.SupportsInt | typing.SupportsIndex = 10000,
    completion_match: str = "prefix",
    complete_while_typing: bool = False,
    keys: collections.abc.Mapping[str, str | collections.abc.Callable[[KeyPress], object]] | None = None,
    placeholder: str = "",
    status: str = "",
) -> str:
    """The awaitable form of multiline_input, with the same parameters, for asyncio: the loop runs on meanwhile.
    Cancelling the awaiting task ends the call at once, the terminal restored; Ctrl+C raises KeyboardInterrupt (with its text) from the await.
    """

async def multiline_edit_async(
    prompt: str | bytes,
    initial: str | bytes,
    enter_newline: bool = True,
    timeout_ms: typing.SupportsInt | typing.SupportsIndex = 0,
    *,
    history: collections.abc.Iterable[str] | None = None,
    completions: collections.abc.Iterable[str | tuple[str, str]]
    | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]]
    | None = None,
    images: collections.abc.Callable[[bytes, str], str] | None = None,
    history_file: os.PathLike | str | bytes | None = None,
    history_size: typing.SupportsInt | typing.SupportsIndex = 10000,
    completion_match: str = "prefix",
    complete_while_typing: bool = False,
    keys: collections.abc.Mapping[str, str | collections.abc.Callable[[KeyPress], object]] | None = None,
    placeholder: str = "",
    status: str = "",
) -> str | None:
    """The awaitable form of multiline_edit, with the same parameters, for asyncio: the loop runs on meanwhile.
    Cancelling the awaiting task ends the call at once, the terminal restored; Ctrl+C raises KeyboardInterrupt (with its text) from the await.
    """

async def multiline_input_autoreturn_async(
    prompt: str | bytes,
    options: collections.abc.Iterable[str],
    timeout_ms: typing.SupportsInt | typing.SupportsIndex = 0,
    *,
    history: collections.abc.Iterable[str] | None = None,
    completions: collections.abc.Iterable[str | tuple[str, str]]
    | collections.abc.Callable[[str, int], collections.abc.Iterable[str | tuple[str, str]]]
    | None = None,
    images: collections.abc.Callable[[bytes, str], str] | None = None,
    history_file: os.PathLike | str | bytes | None = None,
    history_size: typing.SupportsInt | typing.SupportsIndex = 10000,
    completion_match: str = "prefix",
    complete_while_typing: bool = False,
    keys: collections.abc.Mapping[str, str | collections.abc.Callable[[KeyPress], object]] | None = None,
    placeholder: str = "",
    status: str = "",
) -> str:
    """The awaitable form of multiline_input_autoreturn, with the same parameters, for asyncio: the loop runs on meanwhile.
    Cancelling the awaiting task ends the call at once, the terminal restored; Ctrl+C raises KeyboardInterrupt (with its text) from the await.
    """

def get_timeout_sentinel() -> str:
    """Returns the sentinel string used to indicate an input timeout ("KOVA_TIMEOUT_ERROR")."""

def get_editing_aborted_sentinel() -> str:
    """Returns the sentinel string used to indicate editing was aborted with Ctrl+A ("EDITING_ABORTED")."""

def get_help_multiline_input() -> str:
    """Returns help text for multiline_input mode."""

def get_help_multiline_edit() -> str:
    """Returns help text for multiline_edit mode."""

def get_help_multiline_input_autoreturn() -> str:
    """Returns help text for multiline_input_autoreturn mode."""
