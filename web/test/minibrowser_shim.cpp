// Loaded into MiniBrowser (LD_PRELOAD) when the browser tests drive it through WebKitWebDriver.
// Under automation MiniBrowser keeps its website data in memory, an ephemeral session, and
// WebKit writes no console message of an ephemeral session to the output, neither the page's
// nor its workers'; so the tests would see no error the page meets. Here MiniBrowser's call for
// an ephemeral data manager gets one on disk instead, in the folders that XDG_DATA_HOME and
// XDG_CACHE_HOME name (a fresh profile of the test's, removed afterwards), and the favicon
// database MiniBrowser asks for is never set, so that the browser fetches no icon by itself.
#include <cstddef>

extern "C" {

struct WebKitWebsiteDataManager;
struct WebKitWebContext;

// WebKitGTK's own: a data manager that keeps its data on disk, with the default folders.
WebKitWebsiteDataManager* webkit_website_data_manager_new(const char* first_property, ...);

// Stands in for WebKitGTK's ephemeral data manager: a data manager on disk.
WebKitWebsiteDataManager* webkit_website_data_manager_new_ephemeral()
{
    return webkit_website_data_manager_new(nullptr);
}

// Stands in for WebKitGTK's call that turns the favicon database on: it stays off.
void webkit_web_context_set_favicon_database_directory(WebKitWebContext*, const char*)
{
}
}
