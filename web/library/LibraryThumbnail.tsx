import { useEffect, useState } from 'react';

export interface LibraryThumbnailProps {
  blob?: Blob;
  name: string;
}

/** A card's stored picture, or a placeholder when there is none; the object URL lives as long as its Blob is shown. */
export function LibraryThumbnail({ blob, name }: LibraryThumbnailProps) {
  // The URL is kept with the Blob it was made of, so a revoked URL of an earlier Blob is never shown.
  const [shown, setShown] = useState<{ blob: Blob; url: string } | null>(null);

  useEffect(() => {
    if (!blob) return;
    const url = URL.createObjectURL(blob);
    setShown({ blob, url });
    return () => URL.revokeObjectURL(url);
  }, [blob]);

  if (blob && shown?.blob === blob) return <img className="library-thumbnail" src={shown.url} alt={`${name} preview`} />;
  return (
    <div className="thumbnail-placeholder" role="img" aria-label="Preview not available">
      ◇
    </div>
  );
}
