// Boost.URL's compiled part, built here (Debian's package ships it as sources): the reading of a
// request's target into its decoded path and query.
#include <boost/url/src.hpp>
