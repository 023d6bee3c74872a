// The opener is rarely used, so its module is fetched on the first call only.
export async function openUrl(url: string): Promise<void> {
  const opener = await import('./opener/index');
  await opener.openUrl(url);
}
