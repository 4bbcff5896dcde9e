// The addresses a document's link may hand to the desktop.
#include "external_link.hpp"

#include <gtest/gtest.h>

using zavro::host::kMaxExternalLinkLength;
using zavro::host::refuse_external_link;

// No value means accepted; a string would be the reason for refusing. The rows allow an upper-case
// scheme, accented letters in path and fragment, and an IPv6 host with a port.
TEST(ExternalLink, WebAndMailAddressesAreAccepted)
{
    for (const char* url :
         {"http://example.org", "https://example.org/ruta/página?q=1#sección", "HTTPS://EXAMPLE.ORG/",
          "mailto:ana@example.org", "mailto:ana@example.org?subject=Hola%20mundo", "https://[2001:db8::1]:8443/x"}) {
        EXPECT_EQ(refuse_external_link(url), std::nullopt) << url;
    }
}

TEST(ExternalLink, EverythingElseIsRefusedWithItsReason)
{
    const std::string schemes = "Solo se pueden abrir enlaces web (http, https) o de correo (mailto).";
    const std::string characters = "El enlace contiene caracteres no válidos.";
    const std::string invalid = "El enlace no es una dirección válida.";
    struct Case {
        // A std::string, so that one row can hold a NUL. That row gives its length, 22, because a
        // plain C string would end after 20 characters and leave an acceptable address.
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {"", "El enlace está vacío."},
        {"file:///home/ana/.ssh/id_rsa", schemes},
        {"javascript:alert(1)", schemes},
        {"zavro-app://index.html", schemes},
        {"smb://servidor/compartido", schemes},
        {"ftp://example.org/a", schemes},
        {"example.org/sin-esquema", schemes},
        {"/usr/bin/xterm", schemes},
        {"httpx://example.org", schemes},
        {"https://example.org/a\nb", characters},
        {"https://example.org/\x1b[31m", characters},
        {"https://example.org/a b", characters},
        {"https://example.org/\x7f", characters},
        {std::string("https://example.org/\0x", 22), characters},
        {"https://example.org/\xff\xfe", characters},
        {"https://", invalid},
        {"https:///solo-ruta", invalid},
        {"mailto:", invalid},
        {"http://exa%zzmple.org", invalid},
        {"https://example.org/" + std::string(kMaxExternalLinkLength, 'a'),
         "El enlace es demasiado largo para abrirlo."},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters so that the overlong row does not flood the output.
        SCOPED_TRACE(c.url.substr(0, 60));
        auto refusal = refuse_external_link(c.url);
        // Asserted, since reading an empty optional below would be undefined.
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(*refusal, c.reason);
    }
}

TEST(ExternalLink, TheLongestAllowedAddressPasses)
{
    std::string url = "https://example.org/";
    // The prefix has 20 characters, so the padding brings the total to exactly the limit, which is
    // still allowed. The overlong row above adds the full limit to the same prefix and is refused.
    url += std::string(kMaxExternalLinkLength - url.size(), 'a');
    EXPECT_EQ(refuse_external_link(url), std::nullopt);
}
