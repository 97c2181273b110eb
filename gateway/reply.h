// Where the gateway's answer goes: the application server's reply and the fallback pages.
#pragma once

// Writes the bytes whole to standard output, in untranslated mode once the exchange has switched
// it. A stream that the web server handed over in non-blocking mode is waited for, and a partial
// write is followed by the rest; a browser that has gone away makes the write fail, which is not
// looked at. Every byte the request path answers with goes through here.
void EscribirRespuestaWeb(const void *datos, int longitud);
