"""The circle search the floor checkers share (include_floors.py, link_floors.py)."""


def find_circle(graph):
    """Returns one circle of the graph's nodes as a list, or None.

    `graph` maps each node to the nodes it reaches; the search is depth
    first in sorted order, so the circle named is the same on every run.
    """
    state = {}
    stack = []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for successor in sorted(graph.get(node, ())):
            if state.get(successor) == 'open':
                return stack[stack.index(successor):] + [successor]
            if successor not in state:
                circle = visit(successor)
                if circle:
                    return circle
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(graph):
        if node not in state:
            circle = visit(node)
            if circle:
                return circle
    return None
