// Where a request comes from and where its answer goes. Started as a CGI program, the gateway
// takes the request's variables from the environment and its body from standard input, and
// answers on standard output; resident (FastCGI), it takes them from the web server's records
// and answers in records. The request path reads and writes only through the functions below,
// so that both modes run the same code and send the application server the same bytes.
#pragma once

#include <cstdint>

// One way in and out. Every member is set.
struct CanalWeb {
    // The request variable of that name, or null when the request does not set it.
    const char *(*variable)(const char *nombre);
    // Up to longitud body bytes: the count, 0 at the end of the body (or once the request has
    // ended on the web server's side), -1 on failure.
    int (*leer)(void *datos, unsigned longitud);
    // Answer bytes, passed on whole.
    void (*escribir)(const void *datos, int longitud);
    // From here on the answer is the application server's, byte for byte (CGI: untranslated
    // standard input and output).
    void (*modoBinario)();
    // The body will not be read any further: whatever is left of it may be passed over.
    void (*cuerpoLeido)();
    // Waits until the application server's connection has bytes to be received (or has ended).
    // Answer bytes held back so far are handed on before waiting. false when the web server has
    // given the request up meanwhile: nothing more is to be received or sent for it.
    bool (*esperarRespuesta)(int32_t servidor);
    // false once the web server has given the request up (it aborted it, or went away).
    bool (*vigente)();
};

// The channel of the requests that follow; null restores the CGI channel, the one in force at
// start.
void UsarCanalWeb(const CanalWeb *canal);

const char *VariableWeb(const char *nombre);
int LeerCuerpoWeb(void *datos, unsigned longitud);
// Writes the bytes whole. CGI: to standard output, waiting for a stream that the web server
// handed over in non-blocking mode and going on after a partial write; a browser that has gone
// away makes the write fail, which is not looked at. Every byte the request path answers with
// goes through here.
void EscribirRespuestaWeb(const void *datos, int longitud);
void ModoBinarioWeb();
void CuerpoLeidoWeb();
bool EsperarRespuestaWeb(int32_t servidor);
bool PeticionVigenteWeb();
