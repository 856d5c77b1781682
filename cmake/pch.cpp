// Carrier translation unit of the shared precompiled header.
