# SPDX-License-Identifier: GPL-3.0-or-later
"""Where the controls of Orvatune's main window are on the screen, found as a user
finds them: by looking. The layout is in twips from the top-left of the client
area (below the menu bar); the client area's place on the screen is read off a
screenshot, and the rows of the two lists are found by their lines of text."""

import time

from orvadesk import DesktopError, twips

CLIENT_WIDTH, CLIENT_HEIGHT = twips(10935), twips(6645)
PINK = (255, 192, 192)  # the song list's background

# Left, top, width, height in twips, as laid out.
CONTROLS = {
    "CmdAdd": (0, 0, 1215, 855),
    "CmdDel": (1200, 0, 1215, 855),
    "CmdPlay": (2400, 0, 1215, 855),
    "CmdStop": (3600, 0, 1215, 855),
    "CmdPause": (4800, 0, 1215, 855),
    "CmdPrev": (6000, 0, 1215, 855),
    "CmdNext": (7200, 0, 1215, 855),
    "StStatus": (2040, 840, 4335, 375),
    "ListView1": (0, 1200, 8415, 4320),
    "File1": (8760, 360, 2055, 5745),
    "CmdHide": (8400, 2040, 255, 615),
}


class MainWindow:
    def __init__(self, desktop, window):
        self.desktop = desktop
        self.window = window
        self.x, self.y, self.width, self.height = desktop.geometry(window)
        self.left, self.top = self.x, self._client_top()

    def _client_top(self):
        # The window is the menu bar over the client area as laid out, so the
        # client area begins where the window is taller than it.
        top = self.y + self.height - CLIENT_HEIGHT
        if not 10 <= top - self.y <= 80:
            raise DesktopError(f"the window is {self.width}x{self.height}: no menu bar over a client "
                               f"area of {CLIENT_WIDTH}x{CLIENT_HEIGHT}?")
        return top

    def rect(self, name):
        left, top, width, height = CONTROLS[name]
        return self.left + twips(left), self.top + twips(top), twips(width), twips(height)

    def centre(self, name):
        x, y, w, h = self.rect(name)
        return x + w // 2, y + h // 2

    def click(self, name):
        self.desktop.click(*self.centre(name))

    def menu_bar_point(self, text_index=0):
        """A point on the menu bar's first ("File") or second ("About") title."""
        return self.x + 18 + 45 * text_index, (self.y + self.top) // 2

    # ---- the lists' rows, by their lines of text ---------------------------
    def song_rows(self, shot=None):
        """Screen y of the centres of the song list's rows (its header left out)."""
        x, y, w, h = self.rect("ListView1")
        shot = shot or self.desktop.grab(x, y, w, h)
        # The text column "Song" only, clear of the borders and the scroll bar.
        bands = shot.text_bands(x + 6, y + 4, x + w // 2 - 4, y + h - 4, PINK)
        return [(top + bottom) // 2 for top, bottom in bands if bottom - top >= 3]

    def playlist_rows(self, shot=None):
        x, y, w, h = self.rect("File1")
        shot = shot or self.desktop.grab(x, y, w, h)
        background = shot.pixel(x + w // 2, y + h - 8)
        bands = shot.text_bands(x + 4, y + 3, x + w - 20, y + h - 4, background)
        return [(top + bottom) // 2 for top, bottom in bands if bottom - top >= 3]

    def wait_rows(self, finder, count, timeout=5):
        deadline = time.monotonic() + timeout
        rows = []
        while time.monotonic() < deadline:
            rows = finder()
            if len(rows) >= count:
                return rows
            time.sleep(0.1)
        raise DesktopError(f"expected {count} rows, saw {len(rows)}")

    # ---- the seek slider ---------------------------------------------------
    def slider_x(self, second, maximum):
        """Where on the slider a press lands on the given second: the handle's
        centre runs from half a handle in from the left end to half a handle in
        from the right end."""
        x, _, w, _ = self.rect("StStatus")
        handle = 11
        return round(x + handle / 2 + (w - handle) * second / maximum)
