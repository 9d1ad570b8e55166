"""What the end-to-end tests' AT-SPI readers share."""


def descendants(acc):
    """Every accessible below acc, depth first."""
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield child
            yield from descendants(child)
