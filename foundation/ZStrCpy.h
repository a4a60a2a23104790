// Plain text copy shared by the engine and the web layer.
#pragma once

// Copies the source text and its NUL into the destination, which must hold
// strlen(source) + 1 bytes, and answers the destination. A null destination
// copies nothing and answers null; a null source empties the destination.
char* ZStrCpy(char* szDest, const char* szSource);
