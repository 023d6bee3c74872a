// The vendor's web site; the program's opener admits this address and the ones below it.
export const vendorSite = 'https://cedarlume.com';

// The link's caption: the site's domain name.
export const vendorDomain = new URL(vendorSite).hostname;
