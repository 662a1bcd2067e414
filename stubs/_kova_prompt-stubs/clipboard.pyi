"""Clipboard operations"""

def set_text(text: str | bytes, warn_tty: bool = True, debug: bool = False) -> bool:
    """Set text to system clipboard"""

def get_text(warn_tty: bool = True, debug: bool = False) -> str:
    """Get text from system clipboard"""

def get_types(debug: bool = False) -> list[str]:
    """MIME types the clipboard offers; empty where the clipboard tool cannot say"""

def get_image(debug: bool = False) -> tuple[bytes, str] | None:
    """Get the clipboard's image as (data, mime): "image/png" where offered, else another image type offered;
    None when the clipboard holds no image
    """
