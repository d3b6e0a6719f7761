/* Preloaded into fenwa by the cloud journeys: sends the public service hosts named in
 * FENWA_JOURNEY_ROUTES ("host=port,host=port", case-blind) to loopback ports, the way a
 * resolver override would. TLS is untouched: the client still checks each host's certificate.
 * Each routed host resolves to its own address 127.77.0.<n>; a connection to that address, on
 * any port, goes to 127.0.0.1 and the host's port. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#define MAX_ROUTES 32

static char hosts[MAX_ROUTES][256];
static unsigned short ports[MAX_ROUTES];
static int routeCount = -1;

static void loadRoutes(void) {
    if (routeCount >= 0) return;
    routeCount = 0;
    const char* spec = getenv("FENWA_JOURNEY_ROUTES");
    if (!spec) return;
    char copy[8192];
    strncpy(copy, spec, sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    char* save = NULL;
    for (char* part = strtok_r(copy, ",", &save); part && routeCount < MAX_ROUTES; part = strtok_r(NULL, ",", &save)) {
        char* eq = strchr(part, '=');
        if (!eq || eq - part >= 255) continue;
        *eq = 0;
        strcpy(hosts[routeCount], part);
        ports[routeCount] = (unsigned short)atoi(eq + 1);
        ++routeCount;
    }
}

static int routeOf(const char* host) {
    loadRoutes();
    if (!host) return -1;
    for (int i = 0; i < routeCount; ++i)
        if (strcasecmp(hosts[i], host) == 0) return i;
    return -1;
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    static int (*real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    if (!real) real = (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))dlsym(RTLD_NEXT, "getaddrinfo");
    const int route = routeOf(node);
    if (route < 0) return real(node, service, hints, res);
    struct addrinfo only;
    memset(&only, 0, sizeof only);
    if (hints) only = *hints;
    only.ai_family = AF_INET;
    only.ai_flags = (only.ai_flags | AI_NUMERICHOST) & ~AI_CANONNAME;
    char address[32];
    snprintf(address, sizeof address, "127.77.0.%d", route + 1);
    return real(address, service, &only, res);
}

int connect(int fd, const struct sockaddr* addr, socklen_t len) {
    static int (*real)(int, const struct sockaddr*, socklen_t);
    if (!real) real = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    if (addr && addr->sa_family == AF_INET && len >= (socklen_t)sizeof(struct sockaddr_in)) {
        const struct sockaddr_in* in = (const struct sockaddr_in*)addr;
        const unsigned int a = ntohl(in->sin_addr.s_addr);
        loadRoutes();
        const int route = (int)(a & 0xFF) - 1;
        if ((a >> 8) == ((127u << 16) | (77u << 8)) && route >= 0 && route < routeCount) {
            struct sockaddr_in to = *in;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(ports[route]);
            return real(fd, (const struct sockaddr*)&to, sizeof to);
        }
    }
    return real(fd, addr, len);
}
