import type { Attachment } from 'svelte/attachments';

// Loads the picture at `url` in an element of its own, off the page, puts it into the
// holder once it has loaded whole, and then calls `loaded`. The web process takes a
// picture's bytes in, and the pane draws it, sooner when no element of the page holds it
// while it loads. Leaving (a new address, or the pane emptied) stops a load still under
// way and takes the picture out.
export function loadedPicture(url: string, alt: string, loaded: () => void): Attachment<HTMLElement> {
  return (holder) => {
    const img = new Image();
    img.alt = alt;
    img.onload = () => {
      holder.append(img);
      loaded();
    };
    img.src = url;
    return () => {
      img.onload = null;
      img.removeAttribute('src');
      img.remove();
    };
  };
}
