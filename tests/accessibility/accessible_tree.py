"""A program's accessible tree as a screen reader reads it from the accessibility bus (AT-SPI),
copied into plain records that can be searched and printed."""

import dataclasses
import time

import pyatspi
from gi.repository import GLib

# Far deeper than any screen of the client: a tree that goes on below it counts as looping.
DEPTH_LIMIT = 30
# Roles of what a user reads or operates: a screen reader announces them by their names, so
# one without a name is read as nothing (a password field's name is blanked by the bridge).
NAMED_ROLES = {"push button", "link", "label", "image", "text", "check box", "progress bar", "alert"}


@dataclasses.dataclass(frozen=True)
class Element:
    depth: int
    role: str  # the role's name as screen readers announce it: "push button", "link", ...
    name: str
    description: str
    showing: bool

    def line(self):
        text = f"{'  ' * self.depth}{self.role} {self.name!r}"
        if self.description:
            text += f" description={self.description!r}"
        return text if self.showing else text + " (not showing)"


@dataclasses.dataclass(frozen=True)
class Sought:
    """An element a user relies on, by role and by name or description (None: any); a tuple
    of names accepts any one of them."""
    role: str
    name: object = None
    description: str = None

    def matches(self, element):
        names = self.name if isinstance(self.name, tuple) else (self.name,)
        return (element.role == self.role
                and (self.name is None or element.name in names)
                and (self.description is None or element.description == self.description))

    def __str__(self):
        text = self.role
        if self.name is not None:
            text += f" {self.name!r}"
        if self.description is not None:
            text += f" description={self.description!r}"
        return text


@dataclasses.dataclass
class Tree:
    elements: list
    # Elements below the application root that claim to be an application again, that are one
    # of their own ancestors, or that have children at the depth limit: the tree loops there,
    # and the walk stopped at them.
    loops: list

    def lacking(self, sought):
        """Those of `sought` that no showing element matches."""
        return [one for one in sought
                if not any(element.showing and one.matches(element) for element in self.elements)]

    def nameless(self):
        """Showing elements that a user reads or operates but that have no name."""
        return [element for element in self.elements
                if element.showing and element.role in NAMED_ROLES and not element.name]

    def text(self):
        lines = [element.line() + ("   <- the tree loops here" if self._loops_at(element) else "")
                 for element in self.elements]
        return "\n".join(lines) or "(nothing)"

    def _loops_at(self, element):
        return any(element is loop for loop in self.loops)


def application_of(pid):
    """The application root that the process `pid` presents on the accessibility bus."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except GLib.Error:
            continue  # a program that left the bus meanwhile
    return None


def read_tree(application, visit=None):
    """Walks the tree below `application` afresh (nothing from earlier reads); `visit`, if
    given, gets each element read together with its accessible object."""
    application.clear_cache()
    tree = Tree(elements=[], loops=[])
    _read(application, 0, (), tree, visit)
    return tree


def _read(accessible, depth, ancestors, tree, visit):
    try:
        element = Element(depth, accessible.getRoleName(), accessible.name or "",
                          accessible.description or "",
                          accessible.getState().contains(pyatspi.STATE_SHOWING))
        identity = accessible.path  # unique within the one program walked
        children = [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]
    except GLib.Error:
        return  # the element went away while it was read; the next read sees the new tree
    tree.elements.append(element)
    if visit is not None:
        visit(element, accessible)
    looping = depth > 0 and (element.role == "application" or identity in ancestors
                             or (depth >= DEPTH_LIMIT and children))
    if looping:
        tree.loops.append(element)
        return
    for child in children:
        if child is not None:
            _read(child, depth + 1, ancestors + (identity,), tree, visit)


def press(pid, sought):
    """Presses the showing element of process `pid` that matches `sought`, the way a screen
    reader user does: through the element's own "Press" action on the accessibility bus. Of
    several, the last one in the tree: the screen on top comes after those it covers. False
    when no such element shows or it cannot be pressed."""
    application = application_of(pid)
    if application is None:
        return False
    matches = []
    read_tree(application, lambda element, accessible: (
        matches.append(accessible) if element.showing and sought.matches(element) else None))
    if not matches:
        return False
    action = matches[-1].queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    if "Press" not in names:
        return False
    action.doAction(names.index("Press"))
    return True


def wait_for_tree(pid, is_done, timeout):
    """Reads the tree of process `pid` until `is_done(tree)` holds or `timeout` seconds have
    passed; returns the last tree read (an empty one while the program is not on the bus)."""
    deadline = time.monotonic() + timeout
    while True:
        application = application_of(pid)
        tree = read_tree(application) if application is not None else Tree([], [])
        if is_done(tree) or time.monotonic() > deadline:
            return tree
        time.sleep(0.25)
