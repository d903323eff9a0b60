// Nothing: this program exists to own the test programs' precompiled headers.
